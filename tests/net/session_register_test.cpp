// Registrations the host drops: a create that timed out leaves nothing behind that could take a
// later answer, so the process's next players and its query player get their own ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session_commands.h"
#include "session_fixture.h"

namespace {

using SessionRegisterTest = LiveSessionTest;

// The ids of a list's players, in list order.
std::vector<uint16_t> Ids(NetSession& s, NetList<NetPlayer>& players)
{
    return Locked(s, [&] {
        std::vector<uint16_t> ids;
        for (NetPlayer* p = players.first; p; p = p->next) ids.push_back(p->id);
        return ids;
    });
}

}  // namespace

TEST_F(SessionRegisterTest, CreateRefusedByTheHostDoesNotHoldUpLaterOnes)
{
    NetSession& host = Make();
    ASSERT_NE(Host(host), 0);
    ASSERT_EQ(NetCreatePlayer(host, "ann"), 101);  // the host reads its own connection by now
    NetSetAcceptPlayers(host, 0);
    EXPECT_EQ(NetCreatePlayer(host, "bob"), 0);  // after the registration's wait
    EXPECT_EQ(Ids(host, host.localPlayers), std::vector<uint16_t>{101});
    NetSetAcceptPlayers(host, 1);
    EXPECT_EQ(NetCreatePlayer(host, "cid"), 102);
    // The requests register the query player (103) first.
    EXPECT_EQ(NetGetPlayerCount(host), 2);
    EXPECT_EQ(NetGetPlayerId(host, 1), 102);
    EXPECT_EQ(std::string(NetGetPlayerName(host, 102).c_str()), "cid");
    // The host's table holds exactly the process's players: no id went astray.
    EXPECT_EQ(Ids(host, host.hostPlayers), Ids(host, host.localPlayers));
    EXPECT_EQ(Ids(host, host.localPlayers), (std::vector<uint16_t>{101, 102, 103}));
}
