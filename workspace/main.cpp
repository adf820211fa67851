/*
 * Runs the WorkspaceKW editor page; its result is the exit status.
 */
#include "workspace/workspace_kw.h"

int main() { return RunEditorPage<WorkspaceKW>(); }
