/*
 * Runs the application without automation and returns its exit code.
 */
#include "setup.h"

int main() { return zumrek::desktop::run_app(); }
