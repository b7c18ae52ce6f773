import Select, { type FormatOptionLabelMeta, type StylesConfig } from 'react-select';
import { FiRefreshCw } from 'react-icons/fi';
import type { Group } from '../../api/types';
import { shortenGroupId } from '../../lib/labels';
import { selectStyles, selectTheme } from '../../lib/selectStyles';
import { MiddleEllipsis } from '../MiddleEllipsis/MiddleEllipsis';
import './GroupSelect.css';

export interface GroupOption {
  value: string;
  label: string;
  subLabel: string;
}

// Where the group list of the current host stands: not asked, on its way, in, or failed (with
// the reason for a person, when the back end gave one).
export type GroupsStatus =
  | { kind: 'idle' }
  | { kind: 'loading' }
  | { kind: 'loaded' }
  | { kind: 'failed'; reason: string | null };

export const LOADING_GROUPS_TEXT = 'Loading groups…';
export const LOAD_FAILED_TEXT = "Couldn't load groups";

interface GroupSelectProps {
  inputId: string;
  groups: Group[];
  selectedGroup: string;
  disabled: boolean;
  // Why the box is disabled, shown on hover; none when the reason is plain from the page.
  disabledHint: string | null;
  status: GroupsStatus;
  onChoose: (groupId: string) => void;
  onRetry: () => void;
}

export function groupOptions(groups: Group[]): GroupOption[] {
  return groups.map((g) => ({ value: g.group_id, label: g.name, subLabel: shortenGroupId(g.group_id) }));
}

// The box shows a group only when exactly one entry carries the stored id;
// an ambiguous or unknown id leaves it on the placeholder.
export function chosenGroupOption(options: GroupOption[], selectedGroup: string): GroupOption | null {
  if (selectedGroup === '') return null;
  const matches = options.filter((o) => o.value === selectedGroup);
  return matches.length === 1 ? matches[0] : null;
}

const baseStyles = selectStyles<GroupOption>();

// While loading or after a failure the box has no list to drop down: its status text takes the
// chevron's room.
const STATUS_COMPONENTS = { DropdownIndicator: null, IndicatorSeparator: null };

// A status text takes at most the two lines of an entry, so the box keeps its height.
const styles: StylesConfig<GroupOption, false> = {
  ...baseStyles,
  placeholder: (base, state) => ({
    ...(baseStyles.placeholder ? baseStyles.placeholder(base, state) : base),
    display: '-webkit-box',
    WebkitBoxOrient: 'vertical',
    WebkitLineClamp: 2,
    overflow: 'hidden',
    lineHeight: '1.2rem',
  }),
};

// In the box itself the identifier is cut once: the shortened form when it fits, else the whole
// identifier shortened to the box.
function formatGroup(option: GroupOption, meta?: FormatOptionLabelMeta<GroupOption>) {
  const title = `${option.label} (${option.value})`;
  return (
    <div className="group-select__entry" title={title}>
      <div className="group-select__name">{option.label}</div>
      {meta?.context === 'value' ? (
        <MiddleEllipsis className="group-select__id" text={option.value} preferred={option.subLabel} title={null} />
      ) : (
        <div className="group-select__id">{option.subLabel}</div>
      )}
    </div>
  );
}

function placeholder(status: GroupsStatus): string {
  if (status.kind === 'loading') return LOADING_GROUPS_TEXT;
  if (status.kind === 'failed') return LOAD_FAILED_TEXT;
  return 'Select a group';
}

// While a fetch runs the box says so, and its menu says "Loading groups…" instead of showing an
// empty list as if the host had no groups. After a failure it says the list could not be loaded, gives the reason
// on hover and offers a retry.
export function GroupSelect({
  inputId,
  groups,
  selectedGroup,
  disabled,
  disabledHint,
  status,
  onChoose,
  onRetry,
}: GroupSelectProps) {
  const options = groupOptions(groups);
  const loading = status.kind === 'loading';
  const failed = status.kind === 'failed';
  const hint = disabled ? disabledHint : failed ? (status.reason ?? LOAD_FAILED_TEXT) : null;
  return (
    <div
      className={failed ? 'group-select__row group-select__row--failed' : 'group-select__row'}
      title={hint ?? undefined}
      aria-busy={loading}
    >
      <Select<GroupOption, false>
        className="group-select"
        classNamePrefix="group-select"
        name="selectedGroup"
        inputId={inputId}
        placeholder={placeholder(status)}
        noOptionsMessage={() => (failed ? LOAD_FAILED_TEXT : 'No groups found')}
        loadingMessage={() => LOADING_GROUPS_TEXT}
        isLoading={loading}
        maxMenuHeight={120}
        isDisabled={disabled}
        options={options}
        value={chosenGroupOption(options, selectedGroup)}
        formatOptionLabel={formatGroup}
        onChange={(option) => {
          if (option) onChoose(option.value);
        }}
        components={loading || failed ? STATUS_COMPONENTS : undefined}
        theme={selectTheme}
        styles={styles}
      />
      {failed && !disabled && (
        <button
          type="button"
          className="group-select__retry"
          title="Load the groups again"
          aria-label="Retry loading groups"
          onClick={onRetry}
        >
          <FiRefreshCw aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
