/*
 * Runs the dialog that creates or edits one Google calendar, and maps clicks on a two-row palette
 * to colour numbers and back. EditGoogleCalendar builds the form, fills it through LoadCalendar
 * and runs it modally. LoadCalendar keeps a snapshot of the request body, which BtnOkClick
 * compares with a fresh one so that an edit sends only the differences. The chosen colour lives in
 * color_ and is mirrored into the PendingColorId of the shared Ops object. Child controls report
 * keys and clicks through eventFilter, which drives the time zone suggestions and the palette.
 */
#include "calendar/calform.h"

#include "calendar/gcache.h"
#include "calendar/gtimezone.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "online/gcalops.h"
#include "online/navigate.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr unsigned SkinShadow = 2960685, SkinFrame = 12615680, SkinBody = 15921906;
constexpr const char *DefaultZone = "Asia/Seoul";

std::string str(const nlohmann::ordered_json &j, const char *name)
{
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trimmed(const QString &s)
{
    return s.trimmed().toStdString();
}

// The palette picture of the data folder, or a white one of its size.
QImage paletteOf(const TNavigateClient &client, const char *file, int w, int h)
{
    QImage img(QString::fromStdString(client.DataFolder() + file));
    if (img.isNull()) {
        img = QImage(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Squares are 16 pixels wide with gaps of 4, so they repeat every 20 pixels from offset 6, in 12
// columns and 2 rows. A click at (30, 28) becomes (24, 22): column 1 of the second row, colour 14.
int CalendarColorAt(int x, int y)
{
    x -= 6;
    y -= 6;
    // Must come before the remainder test: left of or above the squares the remainders are
    // negative and would pass it.
    if (x < 0 || x >= 236 || y < 0 || y >= 36) return 0;
    if (x % 20 > 15 || y % 20 > 15) return 0;
    const int c = x / 20;
    return y < 20 ? c + 1 : c + 13;
}

// Inverse of CalendarColorAt for colours 1..24: colour 1 gives (6, 6), colour 14 gives x = 20 *
// (13 % 12) + 6 = 26, so (26, 26).
QPoint CalendarColorSquare(int colorId)
{
    if (colorId >= 13) return {20 * ((colorId - 1) % 12) + 6, 26};
    return {20 * colorId - 14, 6};
}

// Only a reference to context and the pointer to node are kept, so both must outlive the form. The
// values of an existing calendar are filled in later by LoadCalendar.
TFrmCalendar::TFrmCalendar(GoogleEditContext &context, const TPlanNode *node, QWidget *parent)
    : TSkinForm(parent), EditedNode(node), context_(context)
{
    setObjectName("TFrmCalendar");
    setWindowTitle(QStringLiteral("캘린더 추가"));
    setFixedSize(374, 370);
    SetSkin(TColorToQColor(SkinShadow), TColorToQColor(SkinFrame), TColorToQColor(SkinBody));
    AddSkinButtons(CloseButton);
    EscCloses = false;

    auto label = [this](const char *text, int y) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(14, y, 90, 20);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    label("캘린더 이름 :", 44);
    label("설명 :", 74);
    label("장소 :", 178);
    label("시간대 :", 208);
    label("색 :", 238);
    EdName = new QLineEdit(this);
    EdName->setObjectName("EdName");
    EdName->setMaxLength(80);
    EdName->setGeometry(108, 44, 248, 22);
    MmDescription = new QPlainTextEdit(this);
    MmDescription->setObjectName("MmDescription");
    MmDescription->setGeometry(108, 74, 248, 96);
    MmDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
    EdPlace = new QLineEdit(this);
    EdPlace->setObjectName("EdPlace");
    EdPlace->setMaxLength(80);
    EdPlace->setGeometry(108, 178, 248, 22);
    EdTimeZone = new QLineEdit(QString::fromLatin1(DefaultZone), this);
    EdTimeZone->setObjectName("EdTimeZone");
    EdTimeZone->setMaxLength(80);
    EdTimeZone->setGeometry(108, 208, 248, 22);
    ImgColor = new TImage(this);
    ImgColor->setObjectName("ImgColor");
    ImgColor->setGeometry(108, 238, 248, 48);
    ImgColor->installEventFilter(this);
    // Created after ImgColor, so the list lies over the palette when it opens below the time zone
    // field.
    LbSuggest = new QListWidget(this);
    LbSuggest->setObjectName("LbSuggest");
    LbSuggest->setGeometry(108, 230, 248, 110);
    LbSuggest->hide();
    LbSuggest->installEventFilter(this);
    BtnOk = MakeOkButton(this, QRect(137, 318, 100, 28));
    for (QWidget *w : std::initializer_list<QWidget *>{EdName, MmDescription, EdPlace, EdTimeZone}) ColourOnFocus(w);
    SetImeMode(true, EdName);
    SetImeMode(true, MmDescription);
    SetImeMode(true, EdPlace);
    SetImeMode(false, EdTimeZone);
    EdTimeZone->installEventFilter(this);

    LoadResourcePng("IMAGE_PIN", PinImage);
    TimeZones = GoogleTimeZones();
    palette_ = paletteOf(context_.Client, "mycolors.dat", 248, 48);

    connect(EdName, &QLineEdit::textChanged, this, &TFrmCalendar::nameChanged);
    connect(EdPlace, &QLineEdit::textChanged, this, &TFrmCalendar::nameChanged);
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    connect(LbSuggest, &QListWidget::itemDoubleClicked, this, [this] { pickSuggestion(); });
}

void TFrmCalendar::LoadCalendar()
{
    color_ = 6;
    if (EditedNode) {
        setWindowTitle(QStringLiteral("캘린더 수정"));
        EdName->setText(QString::fromStdString(EditedNode->Title.str()));
        if (const auto e = FindCachedElement(context_.Client, CalendarListFile, EditedNode->Id)) {
            EdName->setText(QString::fromStdString(
                CalendarTitle(str(*e, "summary"), context_.GoogleId, context_.GoogleDisplayName)));
            MmDescription->setPlainText(QString::fromStdString(str(*e, "description")));
            EdTimeZone->setText(QString::fromStdString(str(*e, "timeZone")));
            EdPlace->setText(QString::fromStdString(str(*e, "location")));
            // atoi gives 0 for an empty or non-numeric text; the range test then leaves the
            // default colour in place.
            const int id = std::atoi(str(*e, "colorId").c_str());
            if (id >= 1 && id <= 24) color_ = id;
        }
    }
    context_.Ops.PendingColorId = color_;
    showPalette();
    nameChanged();
    // Taken after all controls are filled, and through Body itself, so that trimming and the
    // default time zone affect both sides of the later comparison alike and do not count as
    // changes.
    loaded_ = Body();
}

nlohmann::ordered_json TFrmCalendar::Body() const
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["summary"] = trimmed(EdName->text());
    if (const std::string d = MemoText(MmDescription->toPlainText().toStdString()); !d.empty()) j["description"] = d;
    if (const std::string p = trimmed(EdPlace->text()); !p.empty()) j["location"] = p;
    // The body of a new calendar carries no colour; that choice is passed on through
    // Ops.PendingColorId alone.
    if (EditedNode) {
        j["colorId"] = std::to_string(color_);
        j["selected"] = true;
    }
    const std::string zone = trimmed(EdTimeZone->text());
    j["timeZone"] = zone.empty() ? std::string(DefaultZone) : zone;
    return j;
}

bool TFrmCalendar::BtnOkClick()
{
    if (trimmed(EdName->text()).empty()) return false;
    // Entering the time zone field clears it, so a visit without typing leaves it blank; the
    // default zone then applies.
    if (trimmed(EdTimeZone->text()).empty()) EdTimeZone->setText(QString::fromLatin1(DefaultZone));
    const nlohmann::ordered_json body = Body();
    try {
        if (EditedNode) {
            // Only what the user changed goes to Google: the rest of the calendar stays as it is there.
            const nlohmann::ordered_json patch = ChangedMembers(loaded_, body);
            if (!patch.empty()) {
                // UpdateCalendar receives only the id, so the body has to be in ActionFile before
                // the call; the same order holds for InsertCalendar.
                WriteBodyFile(context_.Client, ActionFile, patch.dump());
                context_.Ops.UpdateCalendar(EditedNode->Id);
            }
        } else {
            WriteBodyFile(context_.Client, ActionFile, body.dump());
            context_.Ops.InsertCalendar();
        }
    } catch (const std::exception &e) {
        if (context_.ReportError) context_.ReportError(e.what());
        return false;
    }
    accept();
    return true;
}

void TFrmCalendar::nameChanged()
{
    BtnOk->setEnabled(!trimmed(EdName->text()).empty());
}

void TFrmCalendar::showPalette()
{
    // Each redraw starts from a copy, because drawing on palette_ itself would leave the pins of
    // earlier choices behind.
    QImage img = palette_;
    QPainter p(&img);
    const QPoint at = CalendarColorSquare(color_);
    p.drawImage(QRect(at, QSize(16, 16)), PinImage);
    p.end();
    ImgColor->SetPicture(img);
}

void TFrmCalendar::ImgColorMouseDown(int x, int y)
{
    const int id = CalendarColorAt(x, y);
    if (!id) return;
    setFocus();
    color_ = id;
    context_.Ops.PendingColorId = id;
    showPalette();
}

void TFrmCalendar::zoneKeyUp(int key)
{
    if (SuggestionKeyUp(EdTimeZone, LbSuggest, key, false, [this] { pickSuggestion(); }))
        ShowSuggestions(LbSuggest, SuggestTimeZones(TimeZones, EdTimeZone->text().toStdString()));
}

// An item that is current but not selected does not count, and the field then keeps the typed
// text. The list closes in either case.
void TFrmCalendar::pickSuggestion()
{
    if (const QListWidgetItem *item = LbSuggest->currentItem(); item && item->isSelected())
        EdTimeZone->setText(item->text());
    LbSuggest->hide();
}

// Only the palette click is consumed here; other events go on to the base class, so the controls
// can still handle their own keys.
bool TFrmCalendar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdTimeZone && event->type() == QEvent::FocusIn) EdTimeZone->clear();
    if (watched == EdTimeZone && event->type() == QEvent::KeyRelease)
        zoneKeyUp(static_cast<QKeyEvent *>(event)->key());
    if (watched == LbSuggest && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) pickSuggestion();
        if (key == Qt::Key_Escape) LbSuggest->hide();
    }
    if (watched == ImgColor && event->type() == QEvent::MouseButtonPress) {
        const auto *m = static_cast<QMouseEvent *>(event);
        ImgColorMouseDown(int(m->position().x()), int(m->position().y()));
        return true;
    }
    return TSkinForm::eventFilter(watched, event);
}

// Escape works in two steps: with the suggestion list open it closes the list and empties the
// field, otherwise it rejects the dialog. This is why the constructor turns EscCloses off.
void TFrmCalendar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (LbSuggest->isVisible()) {
            LbSuggest->hide();
            EdTimeZone->clear();
        } else {
            reject();
        }
        return;
    }
    TSkinForm::keyPressEvent(event);
}

bool EditGoogleCalendar(QWidget *owner, GoogleEditContext &context, int x, int y, const TPlanNode *node)
{
    TFrmCalendar form(context, node, owner);
    KeepInWorkArea(x, y, form.width(), form.height());
    form.move(x, y);
    // Has to run before exec: it fills the controls and takes the snapshot that BtnOkClick
    // compares against.
    form.LoadCalendar();
    return form.exec() == QDialog::Accepted;
}
