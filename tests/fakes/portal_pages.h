#pragma once
// Pieces the fake KT and Chollian portals share: HTML answers, redirects, session tokens and the script
// with which a fake page records what it was asked to do.

#include "fake_http_server.h"

#include <random>
#include <string>

namespace fakes {

inline FakeReply portalPage(const std::string &html, FakeReply::Headers headers = {})
{
    return FakeReply(200, html, "text/html; charset=utf-8", std::move(headers));
}

inline FakeReply portalRedirect(const std::string &to, FakeReply::Headers headers = {})
{
    headers.emplace_back("Location", to);
    return FakeReply(302, "", "text/html; charset=utf-8", std::move(headers));
}

inline std::string portalSessionToken()
{
    std::random_device rd;
    std::uniform_int_distribution<unsigned> d;
    return std::to_string(d(rd)) + std::to_string(d(rd));
}

// rec(event, obj) posts {event, ...obj} as JSON to "/rec/event" of the page's own host and gives the
// answer's text; synchronous, so the record is there before the page goes on.
inline const char *const kPortalRecordScript = R"JS(
function rec(event, obj) {
  obj = obj || {};
  obj.event = event;
  var x = new XMLHttpRequest();
  x.open('POST', '/rec/event', false);
  x.setRequestHeader('Content-Type', 'application/json');
  x.send(JSON.stringify(obj));
  return x.responseText;
}
)JS";

} // namespace fakes
