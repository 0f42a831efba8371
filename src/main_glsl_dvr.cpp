#include <iostream>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "Usage: " << std::endl;
        std::cerr << argv[0] << " inputVolume1  inputVolume2 registeredMatrix" << std::endl;
        return 1;
    }
    return 0;
}
