// The start-up baseline: a trivial C++ program that prints one line.
#include <iostream>

int main() { std::cout << "hello\n"; }
