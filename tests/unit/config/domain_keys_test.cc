// DomainKeys key files in the sandbox's /etc/domainkeys: the folders, owner, group and mode of
// each key, clones, removal, and names that would leave the folder.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/files/domain_keys.h"
#include "support/capture.h"

namespace fs = std::filesystem;

namespace {

const std::string kKey = "/tmp/dk-test.key";

void writeKey(const std::string& text)
{
    std::ofstream(kKey) << text;
}

std::string contentOf(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "owner:group mode" of a path.
std::string ownership(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "missing";
    const struct group* g = ::getgrgid(info.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", info.st_mode & 07777);
    return std::to_string(info.st_uid) + ":" + (g ? g->gr_name : "?") + " " + mode;
}

class DomainKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all("/etc/domainkeys");
        fs::create_directory("/etc/domainkeys");
        writeKey("-----BEGIN RSA PRIVATE KEY-----\nkey one\n");
    }
};

TEST_F(DomainKeys, EveryDomainOfTheListGetsItsKeyInLowerCase)
{
    ASSERT_EQ(set_domain_key("Example.COM,b.example", kKey), 0);
    for (const char* domain : {"example.com", "b.example"}) {
        const std::string file = std::string("/etc/domainkeys/") + domain + "/default";
        EXPECT_EQ(contentOf(file), "-----BEGIN RSA PRIVATE KEY-----\nkey one\n") << domain;
        EXPECT_EQ(ownership(file), "0:popuser 440") << domain;
        EXPECT_EQ(ownership(std::string("/etc/domainkeys/") + domain), "0:root 755") << domain;
        EXPECT_EQ(domainkeys_enabled(domain), 1) << domain;
    }
    EXPECT_EQ(domainkeys_enabled("EXAMPLE.com"), 1);
    EXPECT_EQ(domainkeys_enabled("c.example"), 0);
    EXPECT_EQ(set_domain_key("", kKey), 0);
}

TEST_F(DomainKeys, ANewKeyReplacesTheOldOne)
{
    ASSERT_EQ(set_domain_key("example.com", kKey), 0);
    writeKey("key two\n");
    ASSERT_EQ(set_domain_key("example.com", kKey), 0);
    EXPECT_EQ(contentOf("/etc/domainkeys/example.com/default"), "key two\n");
    EXPECT_EQ(std::distance(fs::directory_iterator("/etc/domainkeys/example.com"), {}), 1);
}

TEST_F(DomainKeys, CloneCopiesAnExistingKeyAndIgnoresAMissingOne)
{
    ASSERT_EQ(set_domain_key("example.com", kKey), 0);
    EXPECT_EQ(clone_domain_key("example.com", "alias.example,other.example"), 0);
    EXPECT_EQ(contentOf("/etc/domainkeys/alias.example/default"), contentOf(kKey));
    EXPECT_EQ(contentOf("/etc/domainkeys/other.example/default"), contentOf(kKey));
    EXPECT_EQ(clone_domain_key("nokey.example", "third.example"), 0);
    EXPECT_FALSE(fs::exists("/etc/domainkeys/third.example"));
}

TEST_F(DomainKeys, RemovalTakesTheWholeFolder)
{
    ASSERT_EQ(set_domain_key("example.com,b.example", kKey), 0);
    EXPECT_EQ(remove_domain_key("EXAMPLE.com"), 0);
    EXPECT_FALSE(fs::exists("/etc/domainkeys/example.com"));
    EXPECT_TRUE(fs::exists("/etc/domainkeys/b.example/default"));
    EXPECT_EQ(remove_domain_key("gone.example"), 0);
}

TEST_F(DomainKeys, NamesThatLeaveTheFolderAreRefusedAndTheOthersDone)
{
    fs::create_directories("/etc/keep");
    std::ofstream("/etc/keep/default") << "precious";
    for (const char* hostile : {"../keep", "..", "a/b.example", "a b.example", "a.example\n"}) {
        CaptureFd err(2);
        EXPECT_EQ(set_domain_key(std::string(hostile) + ",ok.example", kKey), -1) << hostile;
        EXPECT_NE(err.text().find("Invalid domain name"), std::string::npos) << hostile;
        EXPECT_EQ(remove_domain_key(hostile), -1) << hostile;
    }
    EXPECT_EQ(contentOf("/etc/keep/default"), "precious");
    EXPECT_TRUE(fs::exists("/etc/domainkeys/ok.example/default"));
    EXPECT_EQ(std::distance(fs::directory_iterator("/etc/domainkeys"), {}), 1);
}

TEST_F(DomainKeys, AMissingSourceChangesNothing)
{
    CaptureFd err(2);
    EXPECT_EQ(set_domain_key("example.com", "/tmp/no-such.key"), -1);
    EXPECT_NE(err.text().find("No source file '/tmp/no-such.key'"), std::string::npos);
    EXPECT_FALSE(fs::exists("/etc/domainkeys/example.com"));
}

}  // namespace
