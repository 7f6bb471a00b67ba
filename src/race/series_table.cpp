// The standings table of a series as data, and its plain-text form.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "race/series.h"

namespace {

struct Round {
  int first;  // its first moto
  int last;   // the event that ends it
};

// Holds meaningful ranks only once the round-ending event r.last is below events_done.
int round_rank(const Series* s, const Round& r, int i) { return s->events.items[r.last].round_ranks[i]; }

int round_score(const Series* s, const Round& r, int i) {
  return series_points(s->events.items[r.last].round_points, round_rank(s, r, i));
}

void cell_text(const Series* s, const Round& r, int i, char* out, size_t size) {
  const SeriesEvent* e = s->events.items;
  int motos = r.last - r.first + 1;
  // A completed round shows its points and, for two or three motos, each moto place 1-based,
  // otherwise the round rank: 22 points from places 3 and 1 give "22 (3-1)".
  if (r.last < s->events_done) {
    int points = round_score(s, r, i);
    if (motos == 2)
      snprintf(out, size, "%d (%d-%d)", points, e[r.first].places[i] + 1, e[r.first + 1].places[i] + 1);
    else if (motos == 3)
      snprintf(out, size, "%d (%d-%d-%d)", points, e[r.first].places[i] + 1, e[r.first + 1].places[i] + 1,
               e[r.first + 2].places[i] + 1);
    else
      snprintf(out, size, "%d (%d)", points, round_rank(s, r, i) + 1);
  } else if (motos == 2 && r.first < s->events_done) {
    snprintf(out, size, "- (%d-)", e[r.first].places[i] + 1);
  } else {
    snprintf(out, size, "-");
  }
}

void append_padded(std::string* line, const char* text, size_t width, bool last) {
  *line += text;
  // Pads to the column width plus two spaces; the last column gets none, so lines end without
  // blanks. The printer takes each width as the column's widest text, so width is never below
  // strlen(text).
  if (!last) line->append(width - strlen(text) + 2, ' ');
}

}  // namespace

void series_table_build(const Series* s, const char* player_number, SeriesTable* out) {
  *out = SeriesTable{};
  const int n = s->rider_count, riders = n + 1;
  const int events = s->events.count;
  if (s->events_done < events)
    snprintf(out->title, sizeof out->title, "Next Event: %.900s", s->events.items[s->events_done].name);
  else
    snprintf(out->title, sizeof out->title, "%.900s Final Standings", s->long_name ? s->long_name : "");

  Array<Round> rounds;
  int first = 0;
  // Motos after the last round-ending event belong to no round and get no column.
  for (int k = 0; k < events; ++k) {
    if (!series_event_ends_round(&s->events.items[k])) continue;
    array_push(&rounds, Round{first, k});
    first = k + 1;
  }
  // Pages of 8 rounds, rounded up and never fewer than one: 10 rounds give 2 pages, 0 rounds give
  // one page with only No. and Total.
  out->page_count = std::max(1, (rounds.count + series_page_rounds - 1) / series_page_rounds);
  out->pages = static_cast<SeriesTablePage*>(xcalloc(static_cast<size_t>(out->page_count), sizeof(SeriesTablePage)));
  for (int p = 0; p < out->page_count; ++p) {
    SeriesTablePage& page = out->pages[p];
    const int base = p * series_page_rounds;
    page.round_count = std::clamp(rounds.count - base, 0, series_page_rounds);
    // Headings number across pages, so the second page starts at "Rd 9".
    for (int j = 0; j < page.round_count; ++j) snprintf(page.headings[j], sizeof page.headings[j], "Rd %d", base + j + 1);
    // Totals count every completed round up to the page's last; ties go to the better rank in
    // the last of those.
    const int last_round = base + page.round_count - 1;
    int counted = -1;
    for (int r = 0; r <= last_round; ++r)
      if (rounds.items[r].last < s->events_done) counted = r;
    page.row_count = riders;
    page.rows = static_cast<SeriesTableRow*>(xcalloc(static_cast<size_t>(riders), sizeof(SeriesTableRow)));
    for (int i = 0; i < riders; ++i) {
      SeriesTableRow& row = page.rows[i];
      row.index = i;
      // The player is index n, the last row before sorting.
      row.player = i == n;
      if (row.player)
        snprintf(row.number, sizeof row.number, "%s", player_number ? player_number : "");
      else
        snprintf(row.number, sizeof row.number, "%d", s->rider_numbers[i]);
      for (int r = 0; r <= counted; ++r)
        if (rounds.items[r].last < s->events_done) row.total += round_score(s, rounds.items[r], i);
      for (int j = 0; j < page.round_count; ++j)
        cell_text(s, rounds.items[base + j], i, row.cells[j], sizeof row.cells[j]);
    }
    // Higher total first, then the better rank in the counted round, then the lower index; before
    // any round is done all totals are 0, so rows stay in index order with the player last.
    std::stable_sort(page.rows, page.rows + riders, [&](const SeriesTableRow& a, const SeriesTableRow& b) {
      if (a.total != b.total) return a.total > b.total;
      if (counted >= 0) {
        int ra = round_rank(s, rounds.items[counted], a.index), rb = round_rank(s, rounds.items[counted], b.index);
        if (ra != rb) return ra < rb;
      }
      return a.index < b.index;
    });
  }
  array_free(&rounds);
}

void series_table_free(SeriesTable* t) {
  for (int p = 0; p < t->page_count; ++p) free(t->pages[p].rows);
  free(t->pages);
  *t = SeriesTable{};
}

void series_table_print(const SeriesTable* t, FILE* out) {
  if (!out) return;
  fprintf(out, "%s\n", t->title);
  for (int p = 0; p < t->page_count; ++p) {
    const SeriesTablePage& page = t->pages[p];
    const int columns = 2 + page.round_count;
    // Texts of the page: the heading, then one line per row.
    size_t width[2 + series_page_rounds] = {strlen("No."), strlen("Total")};
    for (int j = 0; j < page.round_count; ++j) width[2 + j] = strlen(page.headings[j]);
    char totals[160][24];
    for (int r = 0; r < page.row_count && r < 160; ++r) {
      const SeriesTableRow& row = page.rows[r];
      snprintf(totals[r], sizeof totals[r], "%lld", row.total);
      // The player's number column also counts the "*" the row line appends.
      width[0] = std::max(width[0], strlen(row.number) + (row.player ? 1 : 0));
      width[1] = std::max(width[1], strlen(totals[r]));
      for (int j = 0; j < page.round_count; ++j) width[2 + j] = std::max(width[2 + j], strlen(row.cells[j]));
    }
    std::string line;
    append_padded(&line, "No.", width[0], columns == 1);
    // A page of no rounds ends with Total, which then gets no padding.
    append_padded(&line, "Total", width[1], columns == 2);
    for (int j = 0; j < page.round_count; ++j) append_padded(&line, page.headings[j], width[2 + j], j + 3 == columns);
    fprintf(out, "%s\n", line.c_str());
    for (int r = 0; r < page.row_count && r < 160; ++r) {
      const SeriesTableRow& row = page.rows[r];
      std::string num = std::string(row.number) + (row.player ? "*" : "");
      line.clear();
      append_padded(&line, num.c_str(), width[0], false);
      append_padded(&line, totals[r], width[1], columns == 2);
      for (int j = 0; j < page.round_count; ++j) append_padded(&line, row.cells[j], width[2 + j], j + 3 == columns);
      fprintf(out, "%s\n", line.c_str());
    }
  }
  fflush(out);
}
