// korvane: the interactive converter on the host terminal.
int main() { return 0; }
