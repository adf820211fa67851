// Placeholder so that a text library exists before any subsystem registers texts.
