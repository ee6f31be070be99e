#include "ui/CarriedMoves.h"

#include <gtest/gtest.h>

#include <vector>

using platform::POINT;

namespace {

struct Report {
    POINT at;
    bool echo;
};

struct Case {
    const char* what;
    std::vector<POINT> carried;
    std::vector<Report> reports;
};

// Which reports of a window's place are echoes of the moves the other window made of it.
TEST(CarriedMoves, EchoesAreTheCarriedPlacesAndAnythingElseIsTheDesktopsMove) {
    const Case cases[] = {
        {"nothing carried: every move is the desktop's", {}, {{{5, 5}, false}}},
        {"each carried place, reported in turn",
         {{1, 1}, {2, 2}},
         {{{1, 1}, true}, {{2, 2}, true}}},
        {"a place passed over by the window system",
         {{1, 1}, {2, 2}},
         {{{2, 2}, true}, {{1, 1}, false}}},
        {"an echo counts once", {{1, 1}}, {{{1, 1}, true}, {{1, 1}, false}}},
        {"the desktop's own move supersedes what was expected",
         {{1, 1}, {2, 2}},
         {{{9, 9}, false}, {{2, 2}, false}}},
    };
    for (const Case& c : cases) {
        CCarriedMoves moves;
        for (POINT to : c.carried)
            moves.Carried(to);
        for (const Report& report : c.reports)
            EXPECT_EQ(moves.IsEcho(report.at), report.echo)
                << c.what << " at " << report.at.x << "," << report.at.y;
    }
}

// A long drag whose places never come back keeps only the latest; the latest is still known.
TEST(CarriedMoves, KeepsTheLatestPlacesOfALongDrag) {
    CCarriedMoves moves;
    for (int i = 0; i < 1000; ++i)
        moves.Carried({i, i});
    EXPECT_FALSE(moves.IsEcho({0, 0}));
    moves.Carried({999, 999});
    EXPECT_TRUE(moves.IsEcho({999, 999}));
}

}  // namespace
