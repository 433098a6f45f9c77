#pragma once
// Plain file downloads for tests: GET of a path gives the bytes it was given, other paths 404.
//
//     FakeFileHost host;
//     host.serveFile("/program/holiday.dat", bytes);
//     DownloadToFile(host.url("/program/holiday.dat"), "holiday.dat");

#include "fake_http_server.h"

#include <string>

class FakeFileHost : public FakeHttpServer {
public:
    using FakeHttpServer::FakeHttpServer;

    void serveFile(const std::string &path, std::string bytes,
                   std::string contentType = "application/octet-stream")
    {
        reply("GET", path, {200, std::move(bytes), std::move(contentType)});
    }
    // The path answers with this status and body instead.
    void failFile(const std::string &path, int status, std::string body = "error")
    {
        reply("GET", path, {status, std::move(body)});
    }
    std::string url(const std::string &path) const { return baseUrl() + path; }
};
