/*
 * Hands control to the application's start routine; its result becomes the exit code.
 */
#include "shell/startup.h"

int main() { return qs::runApplication(); }
