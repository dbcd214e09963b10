// Returns 0 and does nothing else; its file compiles only this.
int krnPchAnchor() { return 0; }
