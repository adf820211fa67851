/*
 * Holds the English wording under the same symbol as the Czech table, so a program links just one.
 */
#include "dialogs/components_texts.h"

const ComponentsTexts kComponentsTexts = {
    .listTitle = "Components",
    .actions = {"Include link to component", "Include component as picture", "Delete component",
                "Rename component"},
    .noNameAlert = "You must specify name for new component",
    .noComponents = "<H1> Document doesn't include any components</H1>",
};
