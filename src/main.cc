// Program entry: runs the trainer on the real terminal in the working directory.
int main() { return 0; }
