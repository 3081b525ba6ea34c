// Writes one byte past a heap block: the address check must report it. The block is reached through a pointer
// whose block the compiler cannot see, so that UndefinedBehaviorSanitizer's check of a store's size (which
// halts the program under the suite's options) leaves the store to the address check.
#include <cstdlib>

int main(int argc, char**) {
    char* volatile block = new char[8];
    volatile int past = 7 + argc; // 8 when run without arguments
    block[past] = 1;
    const int result = block[0];
    delete[] block;
    return result;
}
