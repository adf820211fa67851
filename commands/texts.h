#pragma once
// Texts of run, copy and remove that differ between the language builds.

struct CommandTexts {
    const char* copyPrefix;     // copy names its copies prefix + "-" + name
    const char* refusalLarge;   // run's refusal page, large line
    const char* refusalSmall;   // run's refusal page, small line
};

extern const CommandTexts kCommandTexts;
