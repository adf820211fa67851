#pragma once
// Texts of the workspace that differ between the language builds.

struct WorkspaceTexts {
    const char* titleLabel;       // label of the title field
    const char* nameLabel;        // label of the document-name field
    const char* templatesCaption; // caption of the template list
    const char* notAuthorised;    // warning for a user who may not edit freely
    const char* noPublication;    // start page text for state 201
};

extern const WorkspaceTexts kWorkspaceTexts;
