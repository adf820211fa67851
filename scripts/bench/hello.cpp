// The start-up baseline: the least a CGI program can do.
#include <cstdio>

int main() {
    std::fputs("Content-type: text/html\n\nHello\n", stdout);
    return 0;
}
