/*
 * Holds the Czech wording as a constant table; PrintForm indexes actions by ACTION value, so their
 * order matters.
 */
#include "dialogs/components_texts.h"

const ComponentsTexts kComponentsTexts = {
    .listTitle = "Komponenty",
    .actions = {"Vlozit odkaz na komponentu", "Vlozit komponentu jako obrazek", "Vymazat komponentu",
                "Prejmenovat komponentu"},
    .noNameAlert = "Neni zadano jmeno nove komponenty",
    .noComponents = "<H1> Dokument neobsahuje zadne komponenty</H1>",
};
