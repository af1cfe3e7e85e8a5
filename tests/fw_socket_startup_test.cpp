#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <string>

#include "FWLogStream.h"
#include "FWSocket.h"

namespace {

// Alone in its program, so that the library is built here and not by an earlier test.
TEST(SocketLibraryStartup, LogsTheTLSLibraryVersionAndNoFailure) {
    FWGlobalLog.m_tailLimit = 100000;
    FWSocketLibrary& library = FWGetSocketLibrary();
    EXPECT_EQ(&library, &FWGetSocketLibrary());
    EXPECT_NE(library.GetContext(), nullptr);
    const std::string tail = FWGlobalLog.m_tail;
    EXPECT_NE(tail.find(OpenSSL_version(OPENSSL_VERSION)), std::string::npos) << tail;
    EXPECT_EQ(tail.find("ERROR"), std::string::npos) << tail;
    EXPECT_EQ(tail.find("(SSL"), std::string::npos) << tail;
    FWGlobalLog.m_tailLimit = 0;
}

}  // namespace
