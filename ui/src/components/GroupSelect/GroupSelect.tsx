import Select, { type FormatOptionLabelMeta, type StylesConfig } from 'react-select';
import { FiRefreshCw } from 'react-icons/fi';
import type { Group } from '../../api/types';
import { shortenGroupId } from '../../lib/labels';
import { selectStyles, selectTheme } from '../../lib/selectStyles';
import { Hint, useHint } from '../Hint/Hint';
import { MiddleEllipsis } from '../MiddleEllipsis/MiddleEllipsis';
import './GroupSelect.css';

export interface GroupOption {
  value: string;
  label: string;
  subLabel: string;
}

// Where the group list of the current host stands: not asked, on its way, in, or failed (the
// reason stands under the box).
export type GroupsStatus = { kind: 'idle' } | { kind: 'loading' } | { kind: 'loaded' } | { kind: 'failed' };

export const LOADING_GROUPS_TEXT = 'Loading groups…';
// The box's placeholder after a failed fetch; why stands under the box.
export const LOAD_FAILED_TEXT = 'Groups not loaded';

interface GroupSelectProps {
  inputId: string;
  groups: Group[];
  selectedGroup: string;
  disabled: boolean;
  // Why the box is disabled, shown on hover; none when the reason is plain from the page.
  disabledHint: string | null;
  // Id of the text under the box that says why the groups could not be loaded or why the
  // box must be set, if any.
  describedBy?: string;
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

// The chosen group's hint: its name and whole identifier.
export function groupHint(option: GroupOption): string {
  return `${option.label}\n${option.value}`;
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
    whiteSpace: 'normal',
    overflow: 'hidden',
    lineHeight: '1.2rem',
  }),
};

// An entry: the name whole (in the box, on up to two lines), and the identifier, cut in the
// middle only where it is long. In the box and in the menu alike the identifier is cut once: the
// shortened form when it fits, else the whole identifier shortened to the width, so that its end,
// which tells groups apart, is never clipped.
function formatGroup(option: GroupOption, meta?: FormatOptionLabelMeta<GroupOption>) {
  const inBox = meta?.context === 'value';
  return (
    <div className={inBox ? 'group-select__entry group-select__entry--value' : 'group-select__entry'}>
      <div className="group-select__name">{option.label}</div>
      <MiddleEllipsis className="group-select__id" text={option.value} preferred={option.subLabel} hint={null} />
    </div>
  );
}

function placeholder(status: GroupsStatus): string {
  if (status.kind === 'loading') return LOADING_GROUPS_TEXT;
  if (status.kind === 'failed') return LOAD_FAILED_TEXT;
  return 'Select a group';
}

// While a fetch runs the box says so, and its menu says "Loading groups…" instead of showing an
// empty list as if the host had no groups. After a failure it says the groups are not loaded
// and offers a retry; the reason stands under the box.
export function GroupSelect({
  inputId,
  groups,
  selectedGroup,
  disabled,
  disabledHint,
  describedBy,
  status,
  onChoose,
  onRetry,
}: GroupSelectProps) {
  const options = groupOptions(groups);
  const loading = status.kind === 'loading';
  const failed = status.kind === 'failed';
  const chosen = chosenGroupOption(options, selectedGroup);
  const retry = useHint<HTMLButtonElement>('Load the groups again');
  return (
    <div className={failed ? 'group-select__row group-select__row--failed' : 'group-select__row'} aria-busy={loading}>
      <Hint className="group-select__hint" text={disabled ? disabledHint : chosen && groupHint(chosen)}>
        <Select<GroupOption, false>
          className="group-select"
          classNamePrefix="group-select"
          name="selectedGroup"
          inputId={inputId}
          aria-invalid={describedBy !== undefined}
          aria-errormessage={describedBy}
          placeholder={placeholder(status)}
          noOptionsMessage={() => 'No groups found'}
          loadingMessage={() => LOADING_GROUPS_TEXT}
          isLoading={loading}
          maxMenuHeight={120}
          isDisabled={disabled}
          // After a failure there is no list to show, and a menu would cover the reason.
          menuIsOpen={failed ? false : undefined}
          options={options}
          value={chosen}
          formatOptionLabel={formatGroup}
          onChange={(option) => {
            if (option) onChoose(option.value);
          }}
          components={loading || failed ? STATUS_COMPONENTS : undefined}
          theme={selectTheme}
          styles={styles}
        />
      </Hint>
      {failed && !disabled && (
        <button
          ref={retry.ref}
          type="button"
          className="group-select__retry"
          aria-label="Retry loading groups"
          onClick={onRetry}
          {...retry.anchorProps}
        >
          <FiRefreshCw aria-hidden="true" />
          {retry.hint}
        </button>
      )}
    </div>
  );
}
