// Test-only editor program: proves which language's texts a build links.
#include "core/output.h"
#include "framework/texts.h"

int main() {
    Outf("%s %s\n", kFrameworkTexts.language, kFrameworkTexts.newDocumentBase);
    return 0;
}
