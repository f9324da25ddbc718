// Converts a VCF (plain or bgzipped) to BCF with htslib, and indexes it
// (.csi): the genome tests read the same calls in both forms.
//   vcf_to_bcf IN.vcf[.gz] OUT.bcf
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vcf_to_bcf IN.vcf OUT.bcf\n");
    return 2;
  }
  htsFile* in = hts_open(argv[1], "r");
  if (in == nullptr) return 1;
  bcf_hdr_t* header = bcf_hdr_read(in);
  htsFile* out = hts_open(argv[2], "wb");
  if (header == nullptr || out == nullptr || bcf_hdr_write(out, header) != 0) return 1;
  bcf1_t* record = bcf_init();
  int r;
  while ((r = bcf_read(in, header, record)) >= 0)
    if (bcf_write(out, header, record) != 0) return 1;
  bcf_destroy(record);
  bcf_hdr_destroy(header);
  hts_close(in);
  if (hts_close(out) != 0 || r < -1) return 1;
  return bcf_index_build(argv[2], 14) == 0 ? 0 : 1;
}
