#include <cstdio>

int main() {
    std::printf("Vistamoor 0.1: client for video-surveillance recorders and cameras (nothing to show yet)\n");
    return 0;
}
