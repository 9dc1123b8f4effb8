// A second process for the Linux shell tests. Modes:
//   serve    pass the single-instance gate (exit 3 if this is not the first instance), print "ready",
//            then serve activations, printing "activated <n>" for each; runs until killed
//   gate     exit 0 when this process passes the gate, 1 when it does not
//   startup  set_start_with_windows(true); exit 0 on success, 1 on failure
//   startup-on-input  print "waiting", then the same as startup once a line arrives on stdin
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

#include "shell/single_instance.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    std::string mode = argv[1];
    if (mode == "gate") return norvane::shell::acquire_single_instance() ? 0 : 1;
    if (mode == "startup") return norvane::shell::set_start_with_windows(true) ? 0 : 1;
    if (mode == "startup-on-input") {
        std::printf("waiting\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        return norvane::shell::set_start_with_windows(true) ? 0 : 1;
    }
    if (mode != "serve") return 64;
    if (!norvane::shell::acquire_single_instance()) return 3;
    QCoreApplication app(argc, argv);
    int count = 0;
    norvane::shell::serve_activation([&count] {
        std::printf("activated %d\n", ++count);
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
