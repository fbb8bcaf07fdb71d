// Writes the dense generated models of the readability table into a
// folder, for the README's pictures (scripts/make-pictures) and for trying
// figconv by hand. Usage: figconv_dense_models FOLDER
#include <cstdio>
#include <string>

#include "tests/figconv/test_meshes.h"
#include "tests/support/process.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: figconv_dense_models FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const std::string& name : figconv_tests::denseModelNames())
    testing_support::writeFile(folder + "/" + name, figconv_tests::denseModel(name));
  return 0;
}
