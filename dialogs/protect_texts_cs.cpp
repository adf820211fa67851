/*
 * Holds the Czech author label and grant labels that the protect form prints.
 */
#include "dialogs/protect_texts.h"

// PrintForm pairs grantLabels[i] with kGrants[i] by index alone: swapping entries 2 and 3 would
// put FORM's text on the ABSTRACT box.
const ProtectTexts kProtectTexts = {
    .authorLabel = "Autor",
    .grantLabels = {
        "Povoleno zobrazeni nahledu",
        "Povolena editace hlavniho textu",
        "Povolena zmena udaju ve formulari",
        "Povolena editace abstraktu",
        "Povolena zmena sablony",
        "Povolena editace titulku",
        "Povolena zmena obrazku",
        "Povolena zmena zobrazovani<BR>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;seznamu poddokumentu",
        "Povolena zmena umisteni<BR>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;dokumentu v seznamu poddokumentu",
        "Povoleno vytvoreni noveho dokumentu",
        "Povoleno zahrnuti dokumentu<BR>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;do seznamu novych dokumentu",
    },
};
