#include "workspace/texts.h"

// 0x84 is the Windows-1250 low quotation mark.
const WorkspaceTexts kWorkspaceTexts = {
    .titleLabel = "Heading",
    .nameLabel = "Name",
    .templatesCaption = "Templates",
    .notAuthorised =
        "You are not authorised for this document, therefore you cannot fully modify it. <BR> "
        "You fill find a list of actions that you are authorised for in the dialog panel "
        "\x84\"Settings\" <br> in the \x84\"Access rights\" file.",
    .noPublication = "You entered  invalid identifier",
};
