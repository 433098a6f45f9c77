#pragma once
// Files of the maker's pages (the alert sound, the lock-screen song list, the holiday file): from
// the "Maker" host, or from the copies bundled with the program when no maker host is set.

#include <string>
#include <vector>

struct TInstallSettings;
struct WebAccess;

// Pages of the maker's files.
inline constexpr const char *AlertSoundPage = "/~vantrope/program/daum/find.mp3";
inline constexpr const char *SongListPage = "/~vantrope/program/movie.dat";

// When File does not exist: creates it and downloads Url into it. Every failure is swallowed (the
// created file may stay empty).
void DownloadIfMissing(const WebAccess &web, const std::string &Url, const std::string &File);
// The maker's file at Path into File when File does not exist: from the maker's host, or from the
// bundle's copy named BundleName when no maker host is set.
void FetchMakerFile(const TInstallSettings &install, const std::string &Path, const std::string &BundleName,
                    const std::string &File);
// The bundle's copy named BundleName into File when File does not exist (files the maker's pages do
// not offer).
void CopyBundledFile(const std::string &BundleName, const std::string &File);
// The lines of the maker's text file at Path (the bundle's copy without a maker host); empty when
// it cannot be had.
std::vector<std::string> ReadMakerLines(const TInstallSettings &install, const std::string &Path,
                                        const std::string &BundleName);
