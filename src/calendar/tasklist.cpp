/*
 * Edits one text, the list's title, and sends it as a one-member JSON body through ActionFile,
 * followed by an insert or an update depending on whether a node was given. The OK button's
 * enabled state is the shared guard: typing sets it, and both the click path and the Enter key
 * consult it before anything is sent.
 */
#include "calendar/tasklist.h"

#include "core/skin.h"
#include "core/uihelpers.h"
#include "online/gcalops.h"
#include "online/navigate.h"

#include <nlohmann/json.hpp>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr unsigned SkinShadow = 2960685, SkinFrame = 12615680, SkinBody = 15921906;
}

TFrmTaskList::TFrmTaskList(GoogleEditContext &context, const TPlanNode *node, QWidget *parent)
    : TSkinForm(parent), EditedNode(node), context_(context)
{
    setObjectName("TFrmTaskList");
    setWindowTitle(node ? QStringLiteral("할일 목록 수정") : QStringLiteral("할일 목록 추가"));
    setFixedSize(276, 139);
    SetSkin(TColorToQColor(SkinShadow), TColorToQColor(SkinFrame), TColorToQColor(SkinBody));
    AddSkinButtons(CloseButton);
    EdName = new QLineEdit(this);
    EdName->setObjectName("EdName");
    EdName->setMaxLength(80);
    EdName->setGeometry(16, 48, 244, 24);
    ColourOnFocus(EdName);
    SetImeMode(true, EdName);
    BtnOk = MakeOkButton(this, QRect(88, 90, 100, 28));
    connect(EdName, &QLineEdit::textChanged, this,
            [this] { BtnOk->setEnabled(!EdName->text().trimmed().isEmpty()); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    // Set after the connection above, so the change signal enables the button for a title that is
    // not blank.
    if (node) EdName->setText(QString::fromStdString(node->Title.str()));
    EdName->setFocus();
}

bool TFrmTaskList::BtnOkClick()
{
    if (!BtnOk->isEnabled()) return false;
    // Stays off while the request runs, so a second click or Enter cannot send the title twice.
    // Only the failure path turns it on again.
    BtnOk->setEnabled(false);
    const std::string title = EdName->text().trimmed().toStdString();
    try {
        // The trimmed title is compared, so typing "Home " over "Home" sends nothing and still
        // closes the window as accepted.
        if (EditedNode) {
            // A rename carries the name alone; nothing else of the list is touched.
            if (title != EditedNode->Title.str()) {
                WriteBodyFile(context_.Client, ActionFile, nlohmann::ordered_json{{"title", title}}.dump());
                context_.Ops.UpdateTaskList(EditedNode->Id);
            }
        } else {
            WriteBodyFile(context_.Client, ActionFile, nlohmann::ordered_json{{"title", title}}.dump());
            context_.Ops.InsertTaskList();
        }
    } catch (const std::exception &e) {
        BtnOk->setEnabled(true);
        if (context_.ReportError) context_.ReportError(e.what());
        return false;
    }
    accept();
    return true;
}

void TFrmTaskList::keyPressEvent(QKeyEvent *event)
{
    // Enter is consumed even while the button is disabled, so it never reaches the base class with
    // a blank title.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (BtnOk->isEnabled()) BtnOkClick();
        return;
    }
    TSkinForm::keyPressEvent(event);
}

bool EditGoogleTaskList(QWidget *owner, GoogleEditContext &context, int x, int y, const TPlanNode *node)
{
    TFrmTaskList form(context, node, owner);
    form.move(x < 0 ? 0 : x, y);
    return form.exec() == QDialog::Accepted;
}
