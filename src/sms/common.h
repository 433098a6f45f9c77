#pragma once
// Page operations the portal drivers share, over the program's own browser windows.
//
// Like the browser windows themselves these are asynchronous: each returns at once and calls its
// callback later from the event loop. A document that cannot be reached (window closed, frame gone,
// page not answering) counts as "not found"; a reachable document without a body is an invalid page.

#include "platform/browser.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <variant>

// The text shown when a page offers no body to work on.
extern const char *const kInvalidPageText;

// Shows a plain message; by default a message box that does not hold the event loop. Tests and the
// program's message wrapper replace it.
using PageMessageFn = std::function<void(const QString &text)>;
void SetPageMessage(PageMessageFn show);
void ShowPageMessage(const QString &text);

// Navigates the browser to url and shows or hides it; a shown browser comes to the foreground.
void NavigateBrowser(browser::BrowserWindow *browser, const QString &url, bool visible);

// Clicks the first element (document order) whose whole class attribute is className; an element whose
// click fails is skipped. done(true) only when an element was clicked. A page without a body shows
// kInvalidPageText and gives false.
void ClickElementByClass(const browser::Document &document, const QString &className,
                         std::function<void(bool clicked)> done = {}, QObject *context = nullptr);

// The document of the frame behind the first element whose id or name is frameName, when that
// element is an IFRAME; nullopt otherwise.
void GetFrameDocument(const browser::Document &document, const QString &frameName,
                      std::function<void(std::optional<browser::Document> frame)> done, QObject *context = nullptr);

// A frame of the document's frames collection, by index or by name.
using FrameRef = std::variant<int, QString>;

// When the frame exists: found, its document and the whole page element's HTML (empty when the page
// holds no text or cannot be read). When it does not: found false, and the caller keeps what it had.
void GetFrameHtml(const browser::Document &document, const FrameRef &frame,
                  std::function<void(bool found, const browser::Document &frameDocument, const QString &html)> done,
                  QObject *context = nullptr);

// false when GetFrameDocument finds no such frame (the caller keeps its html). Otherwise true with the
// frame's body HTML; for "ifr_body" instead the HTML of its "gFreeCnt", and the own number the SK
// Telecom page shows (the value of its "userMdn"; when it cannot be read, nothing is taken from the
// page and both are empty). A failed read gives an empty html.
void ReadFrameBody(const browser::Document &document, const QString &frameName,
                   std::function<void(bool found, const QString &html, const QString &ownNumber)> done,
                   QObject *context = nullptr);

// On the first INPUT named name: a non-empty value is set; an empty value reads the field instead and
// hands it over as current ("" when there is no such input). A page without a body shows kInvalidPageText.
void SetInputValue(const browser::Document &document, const QString &name, const QString &value,
                   std::function<void(const QString &current)> done = {}, QObject *context = nullptr);

// Sets the value of the first TEXTAREA named name, also to an empty text. done(true) when it was set.
// A page without a body shows kInvalidPageText.
void SetTextAreaValue(const browser::Document &document, const QString &name, const QString &value,
                      std::function<void(bool set)> done = {}, QObject *context = nullptr);
