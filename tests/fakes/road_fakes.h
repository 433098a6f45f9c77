#pragma once
// Every service the program talks to on its main road, faked on this machine, and a home folder
// whose settings point the program at them: the Google sign-in pages and token endpoint, the
// Google calendar, the Daum login pages, token endpoint and Cafe API, and the maker's site (where
// the Daum redirect points; it is never reached). The consent pages press their allow buttons by
// themselves, so that a program started as its own process signs in without anyone at the screen.
//
// The community: the favourite cafe "cats" (고양이카페) with two boards, two recent articles (one of
// them with the include word "고양이") and one notification of the user. The Cafe API answers per
// account: with addSecondAccount a second Daum account is stored too, whose only favourite is the
// cafe "dogs" (강아지카페) with one board and one article without the include word.
//
// The Google contacts of the signed-in account (the token the sign-in handed out last): the group
// "친구" and three contacts, of which one has an address that the Daum local geo API (faked too)
// finds; see ContactName and ContactAddress.
//
//     RoadFakes fakes;
//     fakes.writeHome(home);   // tolvane.ini, daum.dat, include.dat
//     ... start tolvane with MIRELLON_HOME=home ...

#include "fake_daum_cafe.h"
#include "fake_daum_local.h"
#include "fake_google_calendar.h"
#include "fake_google_contacts.h"
#include "fake_http_server.h"
#include "fake_signin_pages.h"

#include <QString>

#include <string>

class RoadFakes {
public:
    static constexpr const char *GoogleClient = "123456789012-e2e.apps.googleusercontent.com";
    static constexpr const char *GoogleSecret = "E2eSecretOfTheGoogleClient";
    static constexpr const char *Oob = "urn:ietf:wg:oauth:2.0:oob";
    static constexpr const char *DaumClient = "87654321";
    static constexpr const char *DaumSecret = "fedcba9876543210fedcba9876543210";
    static constexpr const char *GoogleAccount = "me@gmail.com";
    static constexpr const char *GooglePassword = "e2e pass!";
    static constexpr const char *DaumAccount = "daumer";
    static constexpr const char *DaumPassword = "daum-pw";
    static constexpr const char *IncludeWord = "고양이";
    static constexpr const char *SecondDaumAccount = "daumer2";
    static constexpr const char *SecondDaumPassword = "daum-pw2";
    // The Google contacts, in feed order: name, mobile number, address (empty: none).
    static constexpr const char *ContactGroup = "친구";
    static constexpr const char *ContactName[3] = {"최가람", "정나래", "한다솜"};
    static constexpr const char *ContactMobile[3] = {"010-7000-1001", "010-7000-1002", "010-7000-1003"};
    static constexpr const char *ContactAddress = "부산광역시 해운대구 해운대해변로 264"; // the first one's
    static constexpr const char *ContactMapX = "1187345"; // where the geo API puts that address
    static constexpr const char *ContactMapY = "486621";

    RoadFakes();

    // The settings (hosts, clients, the stored Google account; popups and the SMS to oneself on,
    // sound off), the Daum account and the include word, written into the folder. False when a
    // file could not be written.
    bool writeHome(const QString &home) const;
    // The second account: it can log in, has its own favourite cafe, and writeHome stores it after
    // the first one.
    void addSecondAccount();

    FakeHttpServer maker;
    const std::string redirect;
    FakeGooglePages google;
    FakeDaumPages daum;
    FakeDaumCafe cafe;
    FakeGoogleCalendar calendar;
    FakeGoogleContacts contacts;
    FakeDaumLocal local;

private:
    bool second_ = false;
};
