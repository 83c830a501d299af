// shapelib's side of the append and the read, through its C API, on the same catalogue table:
//
//   shapelib_peer append TABLE N   N records appended (three string attributes each)
//   shapelib_peer read TABLE       every record read, three string attributes each
#include <shapefil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Append(const char* path, long n) {
  DBFHandle dbf = DBFOpen(path, "r+b");
  if (dbf == nullptr) return 1;
  int first = DBFGetRecordCount(dbf);
  for (long i = 0; i < n; ++i) {
    int record = first + static_cast<int>(i);
    std::string nom = "FILE" + std::to_string(i);
    if (!DBFWriteStringAttribute(dbf, record, 0, nom.c_str()) ||
        !DBFWriteStringAttribute(dbf, record, 1, "ATTR") ||
        !DBFWriteStringAttribute(dbf, record, 2, "/data/some/directory")) {
      return 1;
    }
  }
  DBFClose(dbf);
  return 0;
}

int Read(const char* path) {
  DBFHandle dbf = DBFOpen(path, "rb");
  if (dbf == nullptr) return 1;
  int count = DBFGetRecordCount(dbf);
  unsigned long long check = 0;
  for (int i = 0; i < count; ++i) {
    const char* nom = DBFReadStringAttribute(dbf, i, 0);
    check += static_cast<unsigned char>(nom[4]);
    DBFReadStringAttribute(dbf, i, 1);
    const char* chemin = DBFReadStringAttribute(dbf, i, 2);
    check += static_cast<unsigned char>(chemin[0]);
  }
  DBFClose(dbf);
  std::printf("%d records, check %llu\n", count, check);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "append" && argc == 4) return Append(argv[2], std::atol(argv[3]));
  if (what == "read" && argc == 3) return Read(argv[2]);
  std::fprintf(stderr, "usage: shapelib_peer append TABLE N | read TABLE\n");
  return 2;
}
