// The program each layer of the core is linked into, whole, with only the layers it may use:
// it does nothing, but its link fails on a call to a layer above.
int main() { return 0; }
