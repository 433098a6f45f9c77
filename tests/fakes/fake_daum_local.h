#pragma once
// The Daum local geo API for tests: addr2coord finds the addresses it was given, transcoord
// converts their longitude and latitude to the map coordinates given with them.
//
//     FakeDaumLocal geo;
//     geo.addAddress("서울특별시 중구 세종대로", "126.9779692", "37.5662952", "496000", "1131000");
//     GeocodeAddress(address, lng, lat, y, x, {geo.baseUrl(), geo.apiKey()});
//
// Both paths take a form POST and check "apikey"; a wrong key gets 401 with an error object.
// addr2coord answers {"channel": {"totalCount": "N", "item": [...]}} with N = 0 for an unknown
// "q"; transcoord answers {"x": .., "y": ..} or, as markup, <result x='..' y='..' />, and 400
// for a point it does not know.

#include "fake_http_server.h"

#include <map>
#include <mutex>
#include <string>

class FakeDaumLocal : public FakeHttpServer {
public:
    enum class Format { Json, Markup };

    static constexpr const char *AddrPath = "/local/geo/addr2coord";
    static constexpr const char *TransPath = "/local/geo/transcoord";

    explicit FakeDaumLocal(std::string apiKey = "0123456789abcdef0123456789abcdef01234567");

    const std::string &apiKey() const { return apiKey_; }

    // An address the service knows (exactly this text), its WGS84 point and its map point.
    // Coordinates are written into the replies as JSON numbers, so give them as number text.
    void addAddress(const std::string &address, const std::string &lng, const std::string &lat,
                    const std::string &x, const std::string &y);
    // The form of transcoord replies; Json by default.
    void setTranscoordFormat(Format format);

    int addrRequests() const { return static_cast<int>(requests("POST", AddrPath).size()); }
    int transRequests() const { return static_cast<int>(requests("POST", TransPath).size()); }

private:
    struct Place {
        std::string lng, lat, x, y;
    };

    FakeReply addrToCoord(const RecordedRequest &request);
    FakeReply transCoord(const RecordedRequest &request);

    std::string apiKey_;
    mutable std::mutex mutex_;
    std::map<std::string, Place> places_;
    Format format_ = Format::Json;
};
