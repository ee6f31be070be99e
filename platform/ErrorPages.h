#pragma once
// Pages the browser host shows in place of a page that cannot be shown, in the program's
// language and the look of its other notices (the dark wood and gold of the download box).
// GUI thread.

#include <string>

typedef struct _GError GError;

namespace platform {

// Why a top-level page could not be loaded, in the player's terms.
enum class PageProblem {
    Unreachable,           // the server refused, reset or could not be found
    NoNetwork,             // this computer has no network
    Insecure,              // no secure connection could be made
    UntrustedCertificate,  // the server's certificate is not trusted
    NoAnswer,              // the server took the connection and never answered
    NotResponding,         // the page's script held the page, which was ended
};

// The problem a failed load's error stands for, given whether the desktop has a network at all.
PageProblem ProblemOfLoadError(const GError& error, bool networkAvailable);

// Whether a failed load's error is a network failure the retry page stands in for: not a
// cancelled load, a policy decision, an unknown scheme or a missing file.
bool IsNetworkFailure(const GError& error);

// Words for the diagnostics.
const char* ProblemInWords(PageProblem problem);

// Our page in place of `address` that failed: one line saying what happened (of the login server
// when there is no `loginAddress` to go back to: the login page itself failed), when `tryAgain` a
// button that tries again (and a line saying the page opens by itself), with a `loginAddress` one
// that goes back to the login page; the address, without its query, in small type. It fills the
// browser and never scrolls.
std::string RetryPage(PageProblem problem, const std::string& address, bool tryAgain,
                      const std::string& loginAddress);

}  // namespace platform
