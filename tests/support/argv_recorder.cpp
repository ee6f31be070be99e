// Stand-in for the game's launcher (and for wine): writes the arguments it was started with to
// the file named by ARGV_RECORD, one argument after another, each ended by a NUL byte. With
// ENV_RECORD set as well, its environment goes to that file first, in the same form
// ("NAME=value" entries), so it is complete once the argument record shows. Each record
// appears at once, complete (written beside it, then renamed).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

std::string Record(char* const* strings) {
    std::string content;
    for (; *strings; ++strings) {
        content += *strings;
        content += '\0';
    }
    return content;
}

// 0 once the record is in place; 3 when it cannot be created, 4 when it cannot be completed.
int WriteRecord(const char* path, const std::string& content) {
    const std::string temporary = std::string(path) + ".writing";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 3;
    const bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    return written && std::rename(temporary.c_str(), path) == 0 ? 0 : 4;
}

}  // namespace

int main(int, char** argv) {
    const char* record = std::getenv("ARGV_RECORD");
    if (!record) return 2;
    if (const char* environmentRecord = std::getenv("ENV_RECORD")) {
        if (const int failed = WriteRecord(environmentRecord, Record(environ))) return failed;
    }
    return WriteRecord(record, Record(argv));
}
