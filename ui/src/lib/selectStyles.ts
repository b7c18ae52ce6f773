import type { GroupBase, StylesConfig, ThemeConfig } from 'react-select';

// The page's disabled look, shared with the buttons (styles/tokens.css).
const DISABLED_GREY = 'var(--disabled-background-color)';
const DISABLED_TEXT = 'var(--disabled-text-color)';
// Hints in grey that still reads on white (contrast above 4.5:1).
const HINT_TEXT = '#5f5f5f';
// A hint stays on one line, a little smaller than the text, so it fits the narrow boxes of the
// multi-tool pages whole.
const HINT_LINE = { whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', fontSize: '14px' } as const;

export const selectTheme: ThemeConfig = (theme) => ({
  ...theme,
  borderRadius: 0,
  colors: {
    ...theme.colors,
    primary: '#00e4d4',
    primary25: '#defcfa',
    primary50: '#8ffff8',
    primary75: '#3bf5e9',
  },
});

export function selectStyles<Option>(): StylesConfig<Option, false, GroupBase<Option>> {
  return {
    container: (base) => ({ ...base, width: '100%', color: 'black', textAlign: 'left' }),
    control: (base, state) =>
      state.isDisabled
        ? { ...base, backgroundColor: DISABLED_GREY, borderColor: DISABLED_GREY, color: DISABLED_TEXT }
        : base,
    placeholder: (base, state) => ({ ...base, ...HINT_LINE, color: state.isDisabled ? DISABLED_TEXT : HINT_TEXT }),
    singleValue: (base, state) =>
      state.isDisabled ? { ...base, color: DISABLED_TEXT } : { ...base, color: 'black' },
    indicatorSeparator: (base, state) =>
      state.isDisabled ? { ...base, backgroundColor: DISABLED_TEXT } : base,
    dropdownIndicator: (base, state) => (state.isDisabled ? { ...base, color: DISABLED_TEXT } : base),
    // Long names wrap in the open menu instead of scrolling it sideways.
    option: (base) => ({ ...base, color: 'black', overflowWrap: 'anywhere' }),
    menuList: (base) => ({ ...base, overflowX: 'hidden' }),
    noOptionsMessage: (base) => ({ ...base, color: HINT_TEXT }),
    loadingMessage: (base) => ({ ...base, color: HINT_TEXT }),
    menu: (base) => ({ ...base, zIndex: 2 }),
  };
}
