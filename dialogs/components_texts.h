#pragma once
// Texts of the components dialog that differ between the language builds.

struct ComponentsTexts {
    const char* listTitle;     // column title of the component list
    const char* actions[4];    // labels of ACTION "0" to "3"
    const char* noNameAlert;   // alert when a rename has no new name
    const char* noComponents;  // block shown for a document without components
};

extern const ComponentsTexts kComponentsTexts;
