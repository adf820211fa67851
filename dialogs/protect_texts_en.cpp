#include "dialogs/protect_texts.h"

// Three labels stay Czech in this build.
const ProtectTexts kProtectTexts = {
    .authorLabel = "Author",
    .grantLabels = {
        "Preview is allowed",
        "The main text area editing is allowed",
        "Povolena zmena udaju ve formulari",
        "The abstract editing is allowed",
        "Template modification is allowed",
        "Heading editing is allowed",
        "Picture modification  is allowed",
        "Povolena zmena zobrazovani<BR>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;seznamu poddokumentu",
        "Modification of document placement in the subdocument list is allowed",
        "A new document creation is allowed",
        "Povoleno zahrnuti dokumentu<BR>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;do seznamu novych dokumentu",
    },
};
