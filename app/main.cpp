// PLACEHOLDER: replaced by the sna application.
int main() { return 0; }
