#pragma once
// The backdrop and the panel keep one top-left corner: the window that leads a move carries the
// other along. Each window keeps the places the other carried it to that it has not yet been
// reported at. A report of one of those is the echo of a carried move; any other report is a
// move the desktop made of that window itself (a window manager's move, a keyboard move, a move
// to another monitor), and that window leads from then on. GUI thread.

#include <algorithm>
#include <cstddef>
#include <deque>

#include "platform/Window.h"

class CCarriedMoves {
public:
    // The other window moved this one to `to`.
    void Carried(platform::POINT to) {
        if (m_places.size() == kMostKept) m_places.pop_front();
        m_places.push_back(to);
    }

    // This window was reported at `at`: true when a carried move put it there. Places asked for
    // before it are behind it (the window system may pass over them); a move of its own
    // supersedes every place still expected.
    bool IsEcho(platform::POINT at) {
        const auto found = std::find_if(m_places.begin(), m_places.end(), [&](platform::POINT p) {
            return p.x == at.x && p.y == at.y;
        });
        const bool echo = found != m_places.end();
        m_places.erase(m_places.begin(), echo ? found + 1 : m_places.end());
        return echo;
    }

private:
    static constexpr size_t kMostKept = 64;  // a long drag's worth of unanswered moves
    std::deque<platform::POINT> m_places;
};
