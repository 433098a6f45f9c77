/*
 * Looks up addresses and points in one table that the test fills through addAddress. The
 * constructor registers two POST handlers, which check the key before anything else; one finds a
 * place by its address, the other by its longitude and latitude. The mutex guards the table and
 * the reply format, while the key needs no lock because it does not change after construction.
 */
#include "fake_daum_local.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>

namespace {

FakeReply jsonReply(int status, const nlohmann::json &body)
{
    return {status, body.dump(), "application/json; charset=utf-8"};
}

FakeReply keyRefused()
{
    return jsonReply(401, {{"error", {{"code", "AccessDeniedError"}, {"message", "invalid apikey"}}}});
}

// The number text as a JSON number.
nlohmann::json number(const std::string &text)
{
    return nlohmann::json::parse(text);
}

// The number a form field or table text holds; nothing for other text.
std::optional<double> value(const std::string &text)
{
    // The whole text must be used up: "126.97" gives a number, "126.97a" and an empty field give
    // none.
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

} // namespace

FakeDaumLocal::FakeDaumLocal(std::string apiKey) : apiKey_(std::move(apiKey))
{
    handle("POST", AddrPath, [this](const RecordedRequest &r) { return addrToCoord(r); });
    handle("POST", TransPath, [this](const RecordedRequest &r) { return transCoord(r); });
}

void FakeDaumLocal::addAddress(const std::string &address, const std::string &lng, const std::string &lat,
                               const std::string &x, const std::string &y)
{
    for (const std::string *t : {&lng, &lat, &x, &y})
        (void)number(*t); // throws now for text that is no number
    std::lock_guard lock(mutex_);
    // Kept as text, so the markup reply shows the digits just as they were given. Adding an
    // address again replaces its place.
    places_[address] = {lng, lat, x, y};
}

void FakeDaumLocal::setTranscoordFormat(Format format)
{
    std::lock_guard lock(mutex_);
    format_ = format;
}

FakeReply FakeDaumLocal::addrToCoord(const RecordedRequest &request)
{
    if (request.formField("apikey") != apiKey_)
        return keyRefused();
    nlohmann::json items = nlohmann::json::array();
    {
        std::lock_guard lock(mutex_);
        if (const auto it = places_.find(request.formField("q")); it != places_.end())
            items.push_back({{"title", it->first}, {"lng", number(it->second.lng)}, {"lat", number(it->second.lat)}});
    }
    // The counts are sent as strings, "1" for a known address and "0" for an unknown one.
    nlohmann::json channel = {{"title", "Search Daum Open API"},
                              {"result", std::to_string(items.size())},
                              {"pageCount", std::to_string(items.size())},
                              {"totalCount", std::to_string(items.size())},
                              {"item", items}};
    return jsonReply(200, {{"channel", channel}});
}

FakeReply FakeDaumLocal::transCoord(const RecordedRequest &request)
{
    if (request.formField("apikey") != apiKey_)
        return keyRefused();
    if (request.formField("fromCoord") != "WGS84" || request.formField("toCoord") != "congnamul")
        return jsonReply(400, {{"error", {{"code", "InvalidParameter"}}}});
    const auto asked = [&](const char *field) { return value(request.formField(field)); };
    std::lock_guard lock(mutex_);
    for (const auto &[address, place] : places_) {
        // Compares numbers and not text, so "126.9780" finds a place stored as "126.978". There is
        // no tolerance, and a field that holds no number does not match a stored one. If two
        // addresses share a point, the first in address order answers.
        if (value(place.lng) != asked("x") || value(place.lat) != asked("y"))
            continue;
        if (format_ == Format::Markup)
            return {200, "<?xml version='1.0' encoding='utf-8'?>\n<result x='" + place.x + "' y='" + place.y + "' />",
                    "text/xml; charset=utf-8"};
        return jsonReply(200, {{"x", number(place.x)}, {"y", number(place.y)}});
    }
    return jsonReply(400, {{"error", {{"code", "InvalidPoint"}}}});
}
