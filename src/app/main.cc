/*
 * Program entry point, which hands its arguments to the application's run function.
 */
#include "app/app.h"

int main(int argc, char** argv) { return tavelin::run(argc, argv); }
