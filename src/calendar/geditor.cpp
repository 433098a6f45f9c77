/*
 * Helpers the Google editors share for reading cached JSON, building request bodies and treating
 * their input fields alike. An editor takes the cached element from FindCachedElement, and
 * ChangedMembers reduces the edited copy to a patch. SuggestionKeyUp and ShowSuggestions work as a
 * pair: the first decides whether a key calls for new suggestions, the caller collects them, and
 * the second displays them.
 */
#include "calendar/geditor.h"

#include "core/skin.h"
#include "online/navigate.h"

#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPushButton>
#include <QWidget>

namespace {

constexpr unsigned FocusedColour = 9436895;

class FocusColourFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            if (auto *w = qobject_cast<QWidget *>(watched)) {
                QPalette p = w->palette();
                p.setColor(QPalette::Base,
                           event->type() == QEvent::FocusIn ? TColorToQColor(FocusedColour) : QColor(Qt::white));
                w->setPalette(p);
            }
        // Returning false lets the event go on to the widget, which still has to handle its own
        // focus change.
        return false;
    }
};

} // namespace

std::optional<nlohmann::ordered_json> ReadDataJson(const TNavigateClient &client, const std::string &name)
{
    QFile f(QString::fromStdString(client.DataFolder() + name));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    auto j = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

std::optional<nlohmann::ordered_json> FindCachedElement(const TNavigateClient &client, const std::string &file,
                                                        std::string_view id)
{
    const auto j = ReadDataJson(client, file);
    if (!j) return std::nullopt;
    const auto items = j->find("items");
    if (items == j->end() || !items->is_array()) return std::nullopt;
    // The match is returned as a copy, because the parsed document ends with this call.
    for (const auto &e : *items)
        if (e.is_object() && e.contains("id") && e["id"].is_string() && e["id"].get<std::string>() == id) return e;
    return std::nullopt;
}

nlohmann::ordered_json ChangedMembers(const nlohmann::ordered_json &before, const nlohmann::ordered_json &after)
{
    nlohmann::ordered_json patch = nlohmann::ordered_json::object();
    for (const auto &[key, value] : after.items()) {
        const auto it = before.find(key);
        // Members are compared as whole values, so a change deep inside "start" puts all of
        // "start" into the patch. From {a:1, b:2} to {a:1, c:3} the patch is {c:3, b:null}.
        if (it == before.end() || *it != value) patch[key] = value;
    }
    for (const auto &[key, value] : before.items())
        if (!after.contains(key)) patch[key] = nullptr;
    return patch;
}

std::string MemoText(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    // By now every "\r" is gone, so " a\r\nb \n" comes out as "a\nb". Text of blanks alone gives
    // an empty string.
    const auto first = out.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t\n") - first + 1);
}

void ColourOnFocus(QWidget *widget)
{
    static const char *const Name = "mirellon-focus-colour";
    // One filter serves all widgets of a window and is found again by its object name. The window
    // is looked up now, so the widget must already sit in its final window.
    QObject *filter = widget->window()->findChild<QObject *>(Name, Qt::FindDirectChildrenOnly);
    if (!filter) {
        filter = new FocusColourFilter(widget->window());
        filter->setObjectName(Name);
    }
    widget->installEventFilter(filter);
    QPalette p = widget->palette();
    // The filter acts on the next focus change, so the white has to be set here once.
    p.setColor(QPalette::Base, Qt::white);
    widget->setPalette(p);
}

std::string CalendarTitle(const std::string &summary, const std::string &googleId, const std::string &displayName)
{
    // The test for an empty googleId is needed because find with an empty string matches at
    // position 0 and would rename every calendar.
    if (!googleId.empty() && summary.find(googleId) != std::string::npos)
        return displayName.empty() ? summary : displayName;
    if (summary.find("주소록 친구의") != std::string::npos) return "주소록 친구들";
    return summary;
}

QPushButton *MakeOkButton(QWidget *parent, const QRect &geometry)
{
    auto *b = new QPushButton(QStringLiteral("확인(&O)"), parent);
    b->setObjectName("BtnOk");
    QImage ok;
    // The picture holds two states side by side; its left half becomes the icon. A failed load
    // leaves the button with text only.
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", ok) && ok.width() >= 2)
        b->setIcon(QIcon(QPixmap::fromImage(ok.copy(0, 0, ok.width() / 2, ok.height()))));
    b->setGeometry(geometry);
    b->setEnabled(false);
    b->setAutoDefault(false);
    return b;
}

bool SuggestionKeyUp(QLineEdit *edit, QListWidget *list, int key, bool upIgnored, const std::function<void()> &onEnter)
{
    if (edit->text().isEmpty()) return false;
    // Keys handled here return false, so the caller keeps its entries. The default branch, reached
    // by typed characters, asks for a new list.
    switch (key) {
    case Qt::Key_Down:
        if (list->count()) {
            list->setCurrentRow(0);
            list->setFocus();
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (onEnter) onEnter();
        return false;
    case Qt::Key_Escape:
        if (list->isVisible()) {
            edit->clear();
            list->hide();
        }
        return false;
    case Qt::Key_Up: return !upIgnored;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete: return false;
    default: return true;
    }
}

void ShowSuggestions(QListWidget *list, const std::vector<std::string> &entries)
{
    list->clear();
    for (const std::string &e : entries) list->addItem(QString::fromStdString(e));
    if (list->count()) {
        list->show();
        list->raise();
    }
}
