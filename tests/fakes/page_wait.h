#pragma once
// Bounded waits for browser tests: each runs the event loop until its condition holds or its time is up.

#include "platform/browser.h"

#include <functional>
#include <optional>

namespace fakes {

// Runs the event loop until pred() holds or timeoutMs passed; returns pred().
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);

// Points the browser profile at a temporary folder that lives as long as the test process.
void useTestProfile();

// Loads url into the window and waits until the page finished loading and its agent answers.
bool loadAndWait(browser::BrowserWindow *window, const QUrl &url, int timeoutMs = 10000);

// A new top-level window on url, loaded and ready (nullptr when the page did not load in time).
browser::BrowserWindow *openAndWait(const QUrl &url, bool shown = false, int timeoutMs = 10000);

std::optional<browser::Reply> runAndWait(const browser::Document &doc, const QList<browser::Action> &actions,
                                         int timeoutMs = 5000);
// One action; a failed status comes back as a not-found outcome (see Document::runOne).
browser::Outcome runOneAndWait(const browser::Document &doc, const browser::Action &action, int timeoutMs = 5000);

// Closes every browser window and lets their deletion run.
void closeAllWindows();

} // namespace fakes
