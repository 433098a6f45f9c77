/*
 * Builds a fixed-size help window around one picture, with a checkbox and an OK button.
 * ShowInfoSMS creates the form on the stack, swaps in the caller's page opener if there is one,
 * and blocks in exec. OK goes through BtnOkClick, which records the checkbox and then calls the
 * opener; the close button goes straight to reject and skips both.
 */
#include "sms/infosms.h"

#include "controls/EzBtn.h"
#include "core/data.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "platform/inifile.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int ClientWidth = 945;
constexpr int ClientHeight = 475;
constexpr int HelpWidth = 925;
constexpr int HelpHeight = 389;

} // namespace

TFrmInfoSMS::TFrmInfoSMS(TDataStore &store, QWidget *owner) : TSkinForm(owner), store_(store)
{
    setObjectName(QStringLiteral("TFrmInfoSMS"));
    setWindowTitle(QStringLiteral("문자 설정 방법"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setFixedSize(ClientWidth, ClientHeight);
    SetSkin(TColorToQColor(2960685), TColorToQColor(8241720), TColorToQColor(15921906));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    ImgHelp = new QLabel(this);
    ImgHelp->setObjectName(QStringLiteral("ImgHelp"));
    ImgHelp->setGeometry(10, 37, HelpWidth, HelpHeight);
    QImage help;
    // The picture is cropped to the label, not scaled. If the resource does not load, the label
    // stays blank and the window still opens.
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_ENVSMS", help))
        ImgHelp->setPixmap(QPixmap::fromImage(help.copy(0, 0, HelpWidth, HelpHeight)));

    ChkShow = new QCheckBox(QStringLiteral("다음에 안보이기"), this);
    ChkShow->setObjectName(QStringLiteral("ChkShow"));
    ChkShow->setGeometry(ClientWidth - 140, ClientHeight - 34, 130, 22);

    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setFlat(true);
    QPixmap glyph;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", glyph)) {
        BtnOk->setIcon(QIcon(glyph));
        BtnOk->setIconSize(glyph.size());
    }
    BtnOk->setGeometry((ClientWidth - 90) / 2, ClientHeight - 40, 90, 30);
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });

    openPage_ = [this](QWidget *caller, const std::string &url, const std::string &titleWord) {
        OpenInChrome(caller, text::us(windowTitle()), url, titleWord, store_.HostUrl("ChromeDownload"));
    };
}

std::string TFrmInfoSMS::CalendarPageUrl() const
{
    // www.google.com serves the calendar pages as it serves the contacts feeds.
    return store_.HostUrl("GoogleContacts") + "/calendar/render?tab=mc#m";
}

// Writes the checkbox state either way, so an unticked box stores false. The opener runs before
// accept, while this form is still open to serve as its caller window.
void TFrmInfoSMS::BtnOkClick()
{
    store_.Settings.AlarmInfo = ChkShow->isChecked();
    IniFile ini(SettingsFile);
    ini.writeBool("Environment", "AlarmInfo", store_.Settings.AlarmInfo);
    if (openPage_)
        openPage_(this, CalendarPageUrl(), "캘린더");
    accept();
}

void ShowInfoSMS(QWidget *owner, TDataStore &store, TFrmInfoSMS::PageOpener opener)
{
    TFrmInfoSMS form(store, owner);
    // An empty opener is not passed on, because it would replace the default and OK would then
    // open no page.
    if (opener)
        form.SetPageOpener(std::move(opener));
    form.exec();
}
