#include "net/uAdvHttp.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace pellora {
namespace {

TEST(AdvHttpUrl, SplittingSetsTheParts) {
    TAdvHttp http;
    http.SetURL("https://host/x?y=1");
    EXPECT_TRUE(http.SSL());
    EXPECT_EQ(http.HostName(), "host");
    EXPECT_EQ(http.URLPath(), "/x");
    EXPECT_EQ(http.ExtraInfo(), "?y=1");
    EXPECT_EQ(http.Port(), 443);
    EXPECT_EQ(http.URL(), "https://host/x?y=1");
    // The URL is rebuilt from the parts and always names the port they hold.
    http.SetURL("https://host:80/x");
    EXPECT_EQ(http.Port(), 80);
    EXPECT_EQ(http.URL(), "https://host:80/x");
    http.SetURLPath("//elsewhere/y");
    EXPECT_EQ(http.HostName(), "host");
    EXPECT_EQ(http.URL(), "https://host:80//elsewhere/y");

    http.SetURL("http://ann:p%40ss@example.test:8080/cgi-bin/a%20b/../c?q=%26#frag");
    EXPECT_FALSE(http.SSL());
    EXPECT_EQ(http.HostName(), "example.test");
    EXPECT_EQ(http.Port(), 8080);
    EXPECT_EQ(http.URLPath(), "/cgi-bin/a%20b/../c");
    EXPECT_EQ(http.ExtraInfo(), "?q=%26#frag");
    EXPECT_EQ(http.UserName(), "ann");
    EXPECT_EQ(http.Password(), "p@ss");
    // The address shown and logged carries no password.
    EXPECT_EQ(http.URL().find("p%40ss"), std::string::npos);
    // A "%" that starts no escape stands for itself.
    http.SetURL("http://bob:50%zz@example.test/");
    EXPECT_EQ(http.Password(), "50%zz");

    // Credentials stay when the next URL has none.
    http.SetURL("http://h/");
    EXPECT_EQ(http.UserName(), "bob");
    EXPECT_EQ(http.URL(), "http://h/");
    EXPECT_EQ(http.Port(), 80);
}

TEST(AdvHttpUrl, OtherSchemesAndBadUrlsKeepTheOldValue) {
    TAdvHttp http;
    http.SetURL("http://h/p?a=1");
    int errors = 0;
    http.OnError = [&](TAdvHttp&) { ++errors; };
    try {
        http.SetURL("ftp://host/");
        FAIL() << "ftp accepted";
    } catch (const EInetError&) {
        FAIL() << "wrong exception class";
    } catch (const EPelloraError& error) {
        EXPECT_STREQ(error.what(), "Invalid protocol");
    }
    EXPECT_EQ(http.URL(), "http://h/p?a=1");
    EXPECT_EQ(http.HostName(), "h");

    EXPECT_THROW(http.SetURL("no scheme at all"), EInetError);
    EXPECT_EQ(http.LastError(), inet::UnrecognizedScheme);
    EXPECT_EQ(errors, 1);
    EXPECT_THROW(http.SetURL("http://bad host/"), EInetError);
    EXPECT_EQ(http.URL(), "http://h/p?a=1");
    EXPECT_EQ(http.URLPath(), "/p");
    EXPECT_EQ(http.ExtraInfo(), "?a=1");
}

TEST(AdvHttpUrl, BuildingFromTheParts) {
    TAdvHttp http;
    http.SetHostName("h");
    http.SetURLPath("/p");
    http.SetPort(8080);
    EXPECT_EQ(http.URL(), "http://h:8080/p");
    http.SetPort(80);
    EXPECT_EQ(http.URL(), "http://h/p");
    http.SetSSL(true);
    EXPECT_EQ(http.URL(), "https://h:80/p");
    http.SetPort(443);
    EXPECT_EQ(http.URL(), "https://h/p");
    http.SetSSL(false);
    EXPECT_EQ(http.URL(), "http://h:443/p");
    http.SetPort(80);

    http.SetExtraInfo("a=1");
    EXPECT_EQ(http.ExtraInfo(), "?a=1");
    EXPECT_EQ(http.URL(), "http://h/p?a=1");
    http.SetExtraInfo("#top");
    EXPECT_EQ(http.ExtraInfo(), "#top");
    http.SetExtraInfo("?b=2");
    EXPECT_EQ(http.ExtraInfo(), "?b=2");
    http.SetExtraInfo("");
    EXPECT_EQ(http.ExtraInfo(), "");
    http.SetURLPath("/with space");
    EXPECT_EQ(http.URL(), "http://h/with%20space");

    EXPECT_THROW(http.SetHostName("bad host"), EInetError);
    EXPECT_EQ(http.HostName(), "h");
    EXPECT_EQ(http.URL(), "http://h/with%20space");
}

TEST(InetErrors, CodesWithoutATextGiveAnEmptyOne) {
    EXPECT_EQ(InetErrorText(12029), "A connection with the server could not be established");
    EXPECT_EQ(InetErrorText(0), "");
    EXPECT_EQ(InetErrorText(12099), "");
}

TEST(InetErrors, LibcurlFailuresThatNeedTheirContextToBeMapped) {
    // A refused scheme is a redirect fault only after a redirect, and which one depends on
    // where it led.
    EXPECT_EQ(InetErrorFromCurl(CURLE_UNSUPPORTED_PROTOCOL, "", false, ""), 12006);
    EXPECT_EQ(InetErrorFromCurl(CURLE_UNSUPPORTED_PROTOCOL, "", false, "HTTPS://h/"), 12039);
    EXPECT_EQ(InetErrorFromCurl(CURLE_UNSUPPORTED_PROTOCOL, "", true, "http://h/"), 12040);
    EXPECT_EQ(InetErrorFromCurl(CURLE_UNSUPPORTED_PROTOCOL, "", false, "file:///etc/passwd"),
              12048);
    // Certificate faults are told apart by libcurl's words.
    EXPECT_EQ(InetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                "SSL certificate problem: certificate has expired", true, ""),
              12037);
    EXPECT_EQ(InetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                "SSL: no alternative certificate subject name matches target "
                                "host name 'x'",
                                true, ""),
              12038);
    EXPECT_EQ(InetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                "SSL certificate problem: self-signed certificate", true, ""),
              12045);
    EXPECT_EQ(InetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION, "other", true, ""), 12169);
    EXPECT_EQ(InetErrorFromCurl(CURLE_OUT_OF_MEMORY, "", false, ""), 12004);
}

} // namespace
} // namespace pellora
