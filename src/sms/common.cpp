/*
 * Runs small batches of actions on pages in the program's browser windows and reduces the replies
 * to simple callback results. Operations on a page itself go through runOnBody, which puts a body
 * check in front of the caller's actions and reports a page without one through ShowPageMessage.
 * Those on frames derive a frame document first and run their batch on that, without the body
 * check. The only state kept here is the replaceable message function.
 */
#include "sms/common.h"

#include "platform/text.h"

#include <QGuiApplication>
#include <QMessageBox>

using browser::Action;
using browser::Document;
using browser::Element;
using browser::Property;
using browser::Reply;
using browser::Status;


const char *const kInvalidPageText = "잘못된 페이지입니다!";

namespace {

// The holder is a static inside a function, so it is built on first use and can be replaced even
// while other files are still initialising their statics.
PageMessageFn &pageMessage()
{
    static PageMessageFn show = [](const QString &text) {
        auto *box = new QMessageBox(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                                    QMessageBox::Ok);
        // open() returns at once and nobody keeps the pointer, so the box has to free itself when
        // it is closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    return show;
}

// Runs the actions after a check that the document has a body; a reachable page without one is an
// invalid page. ok is false when the document could not be reached or had no body.
void runOnBody(const Document &document, const QList<Action> &actions,
               std::function<void(bool ok, const Reply &reply)> done, QObject *context)
{
    // The check takes index 0 of the reply and pushes the caller's results up by one. They are cut
    // back below, so callers find their first action at 0.
    QList<Action> all{Action::exists(Element::body())};
    all += actions;
    document.run(all, [done = std::move(done)](const Reply &r) {
        if (!r.ok()) {
            done(false, r);
            return;
        }
        if (!r.at(0).found) {
            // The message comes before the callback, and the callback still runs, with false, so a
            // caller waiting for an answer gets one.
            ShowPageMessage(QString::fromUtf8(kInvalidPageText));
            done(false, r);
            return;
        }
        Reply rest;
        rest.status = r.status;
        rest.results = r.results.mid(1);
        done(true, rest);
    }, context);
}

} // namespace

void SetPageMessage(PageMessageFn show) { pageMessage() = std::move(show); }

void ShowPageMessage(const QString &text)
{
    // An empty function given to SetPageMessage turns the messages off.
    if (pageMessage())
        pageMessage()(text);
}

void NavigateBrowser(browser::BrowserWindow *browser, const QString &url, bool visible)
{
    if (!browser || browser->isClosed())
        return;
    browser->navigate(QUrl(url));
    browser->setShown(visible);
    if (visible)
        browser->bringToFront();
}

void ClickElementByClass(const Document &document, const QString &className, std::function<void(bool)> done,
                         QObject *context)
{
    runOnBody(document, {Action::clickClass(className)}, [done = std::move(done)](bool ok, const Reply &r) {
        // ok has to be tested first: after a failure r is the raw reply, in which index 0 is the
        // body check and not the click.
        if (done)
            done(ok && r.at(0).ok());
    }, context);
}

void GetFrameDocument(const Document &document, const QString &frameName,
                      std::function<void(std::optional<Document>)> done, QObject *context)
{
    // The frame step itself only leads into an IFRAME; an empty batch just checks the way there.
    const Document frame = document.frame(browser::FrameStep::element(frameName));
    frame.run({}, [frame, done = std::move(done)](const Reply &r) {
        if (done)
            done(r.ok() ? std::optional<Document>(frame) : std::nullopt);
    }, context);
}

void GetFrameHtml(const Document &document, const FrameRef &frame,
                  std::function<void(bool, const Document &, const QString &)> done, QObject *context)
{
    // An index goes by position and a string by the frame's name; neither is the lookup by element
    // that GetFrameDocument uses.
    const browser::FrameStep step = std::holds_alternative<int>(frame)
                                        ? browser::FrameStep::at(std::get<int>(frame))
                                        : browser::FrameStep::named(std::get<QString>(frame));
    const Document frameDocument = document.frame(step);
    frameDocument.run({Action::pageHtml()}, [frameDocument, done = std::move(done)](const Reply &r) {
        if (!done)
            return;
        if (!r.ok()) {
            done(false, Document(), QString());
            return;
        }
        const browser::Outcome html = r.at(0);
        // A frame that was reached counts as found even when its HTML could not be read.
        done(true, frameDocument, html.ok() ? html.text() : QString());
    }, context);
}

void ReadFrameBody(const Document &document, const QString &frameName,
                   std::function<void(bool, const QString &, const QString &)> done, QObject *context)
{
    const Document frame = document.frame(browser::FrameStep::element(frameName));
    // This one frame gets two targeted reads in place of the body HTML. The flag goes into the
    // callback as well, which must read the reply by the same layout.
    const bool freeCount = frameName == QLatin1String("ifr_body");
    const QList<Action> actions = freeCount ? QList<Action>{Action::get(Element::byId("userMdn"), Property::Value),
                                                            Action::get(Element::byId("gFreeCnt"), Property::InnerHtml)}
                                            : QList<Action>{Action::bodyHtml()};
    frame.run(actions, [freeCount, done = std::move(done)](const Reply &r) {
        if (r.status == Status::NoFrame || !r.ok()) {
            // No such frame, or none that could be reached.
            if (done)
                done(false, QString(), QString());
            return;
        }
        QString html;
        QString ownNumber;
        if (freeCount) {
            // The own number first: when it cannot be read, nothing else is taken from the page.
            if (r.at(0).ok()) {
                ownNumber = r.at(0).text();
                if (r.at(1).ok())
                    html = r.at(1).text();
            }
        } else if (r.at(0).ok()) {
            html = r.at(0).text();
        }
        if (done)
            done(true, html, ownNumber);
    }, context);
}

void SetInputValue(const Document &document, const QString &name, const QString &value,
                   std::function<void(const QString &)> done, QObject *context)
{
    const Element input = Element::byName(name);
    // An empty value selects the read, so this function cannot clear a field; SetTextAreaValue has
    // no such case and does write an empty text.
    const Action action = value.isEmpty() ? Action::get(input, Property::Value) : Action::set(input, Property::Value, value);
    const bool reading = value.isEmpty();
    runOnBody(document, {action}, [reading, done = std::move(done)](bool ok, const Reply &r) {
        if (!done)
            return;
        // Only a read hands over text. After a set, as after a failure, the callback gets an empty
        // string and cannot tell the two apart.
        done(ok && reading && r.at(0).ok() ? r.at(0).text() : QString());
    }, context);
}

void SetTextAreaValue(const Document &document, const QString &name, const QString &value,
                      std::function<void(bool)> done, QObject *context)
{
    runOnBody(document, {Action::set(Element::byTagName("TEXTAREA", name), Property::Value, value)},
              [done = std::move(done)](bool ok, const Reply &r) {
                  if (done)
                      done(ok && r.at(0).ok());
              }, context);
}
