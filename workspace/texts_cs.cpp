/*
 * Supplies the Czech page texts, written without accents, in one constant table; the pages print
 * them unescaped, so markup inside them takes effect.
 */
#include "workspace/texts.h"

const WorkspaceTexts kWorkspaceTexts = {
    .titleLabel = "Nadpis",
    .nameLabel = "Jmeno",
    .templatesCaption = "Sablony",
    .notAuthorised =
        "Nejste vlastnikem tohoto dokumentu a proto nemate moznost jeho plne modifikace.<BR> "
        "Seznam akci, ktere mate povoleny naleznete v dialogovem panelu \"Nastaveni\"<BR>"
        "v zalozce \"Pristupova prava\"",
    .noPublication = "zadali jste spatny identifikator publikace",
};
