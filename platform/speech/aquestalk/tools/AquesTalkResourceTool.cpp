// Build-time tool: turns the text sources of the converter's dictionaries and of the
// phonts into the images the library reads.
//
//   aquestalk-resources dictionary system|user SOURCE.tsv IMAGE
//   aquestalk-resources phont SOURCE IMAGE

#include "DictionaryImage.h"
#include "Phont.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace varnhold::aquestalk;

namespace {

// Reads the whole file unchanged, line endings included. An empty file counts as read and gives
// empty text; false means it could not be opened.
bool readFile(const std::string &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

// Through a temporary file, so an interrupted build never leaves half an image behind.
bool writeFile(const std::string &path, const std::string &bytes)
{
    // Beside the destination, so the rename stays within one file system and replaces an older
    // image in one step.
    const std::string temporary = path + ".partial";
    {
        // The inner block closes the stream before the rename. The explicit flush brings out a
        // write error, such as a full disk, while it can still be reported.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Returns 2 for a wrong command line, apart from the 1 that main returns for a file or source it
// can't use.
int usage()
{
    std::cerr << "usage: aquestalk-resources dictionary system|user SOURCE IMAGE\n"
                 "       aquestalk-resources phont SOURCE IMAGE\n";
    return 2;
}

} // namespace

// Both commands run the same way: read the source, parse it, encode it, then share the error
// report and the write at the end. The argument count is part of choosing the command, so "phont"
// with a missing path ends in the usage text.
int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    std::string source, error;
    // Stays empty when parsing or encoding fails; error then holds the reason, and the single
    // check after the branches reports it.
    std::optional<std::string> image;
    std::string sourcePath, imagePath;
    if (command == "dictionary" && argc == 5) {
        const std::string kind = argv[2];
        if (kind != "system" && kind != "user")
            return usage();
        sourcePath = argv[3], imagePath = argv[4];
        if (!readFile(sourcePath, &source)) {
            std::cerr << "aquestalk-resources: cannot read " << sourcePath << "\n";
            return 1;
        }
        if (auto entries = parseDictionarySource(source, &error))
            image
                = encodeDictionary(kind == "system" ? DictionaryKind::System : DictionaryKind::User, *entries, &error);
    } else if (command == "phont" && argc == 4) {
        sourcePath = argv[2], imagePath = argv[3];
        if (!readFile(sourcePath, &source)) {
            std::cerr << "aquestalk-resources: cannot read " << sourcePath << "\n";
            return 1;
        }
        if (auto phont = parsePhontSource(source, &error))
            image = encodePhont(*phont, &error);
    } else {
        return usage();
    }
    // Leaving here, before writeFile, keeps a bad source from touching an image that an earlier
    // build made.
    if (!image) {
        std::cerr << sourcePath << ": " << error << "\n";
        return 1;
    }
    if (!writeFile(imagePath, *image)) {
        std::cerr << "aquestalk-resources: cannot write " << imagePath << "\n";
        return 1;
    }
    return 0;
}
